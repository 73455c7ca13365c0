#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

CNamedMutex::~CNamedMutex() { Close(); }

CNamedMutex::Result CNamedMutex::Create(std::u16string_view name) {
    Close();
    std::string fileName = Utf8FromText(name);
    for (auto& c : fileName) {
        if (c == '/' || c == '\\') c = '_';
    }
    const std::filesystem::path folder = PrefixFolder() / "locks";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / fileName).string();
    CUniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.IsOpen()) return Result::Failed;
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    fd_ = std::move(fd);
    return Result::Created;
}

void CNamedMutex::Close() {
    fd_.Reset();  // closing drops the lock
}
