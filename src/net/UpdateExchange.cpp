#include "net/UpdateExchange.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "net/InstallerSignature.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/WindowsPath.h"

// `make installer` signs with the project's version: the two must be the same number.
static_assert(kProgramVersionNumber == KESTROVA_VERSION_NUMBER,
              "kProgramVersionNumber differs from the project's version");

namespace {

constexpr size_t kDownloadPiece = 64 * 1024;
// Never run from here: root's installer step runs a copy of its own.
constexpr uint32_t kInstallerMode = 0600;

// A file's Windows path in a folder given as a Windows path.
std::u16string FileInFolder(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path + std::u16string(name);
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::u16string UpdateServiceUrl(std::u16string_view path) {
    const char* overrideUrl = std::getenv("KESTROVA_UPDATE_URL");
    std::u16string base =
        TextFromUtf8(overrideUrl && *overrideUrl ? overrideUrl : KESTROVA_UPDATE_SERVER);
    while (!base.empty() && base.back() == u'/') base.pop_back();
    return base + std::u16string(path);
}

int32_t ReadVersionNumber(std::string_view answer) {
    size_t i = 0;
    while (i < answer.size() && IsCSpace(answer[i])) ++i;
    bool negative = false;
    if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) negative = answer[i++] == '-';
    int64_t value = 0;
    for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (answer[i] - '0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) return static_cast<int32_t>(std::max<int64_t>(-value, INT32_MIN));
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

bool IsPackageInstallation(std::u16string_view folder) {
    return FileExists(FileInFolder(folder, kPackageMarkerFileName));
}

bool IsNewerVersion(int32_t newestVersion) {
    return newestVersion > kProgramVersionNumber;
}

bool AskNewestVersion(CHttpClient& client, int32_t& newestVersion,
                      const HttpTransferLimits& limits) {
    newestVersion = 0;
    bool answered = false;
    client.SetTransferLimits(limits);
    if (client.Open(UpdateServiceUrl(kVersionQuestionPath)) && client.Request(kHttpRequestGet) &&
        client.QueryResult() == 200) {
        // Sized from the announced length plus a zero byte, but never beyond the cap: a
        // negative or absurd length must not become an allocation.
        const int64_t announced = client.QueryContentLength();
        const auto room = static_cast<size_t>(
            std::clamp<int64_t>(announced, 0, static_cast<int64_t>(kMaxVersionAnswer)));
        std::vector<char> answer(room + 1, 0);
        size_t received = 0;
        if (client.ReadAll(answer, received)) {
            newestVersion = ReadVersionNumber(std::string_view(answer.data(), received));
            answered = true;
        }
    }
    client.Close();
    return answered;
}

bool NewerVersionAnnounced(CHttpClient& client) {
    int32_t newestVersion = 0;
    return AskNewestVersion(client, newestVersion) && IsNewerVersion(newestVersion);
}

namespace {

InstallerDownload ReceiveInstaller(CHttpClient& client, std::u16string_view folder,
                                   std::string_view publicKeyPem,
                                   const InstallerDownloadEvents& events,
                                   const HttpTransferLimits& limits) {
    // Without a key every download would be refused after it arrived: no use fetching it.
    if (!IsUsablePublicKey(publicKeyPem)) return InstallerDownload::NoKey;
    // The installer refuses to run over it, so the download would only be thrown away. The mark
    // lies in the program's folder, whichever folder the download goes to.
    if (IsPackageInstallation(GetAppFolder())) return InstallerDownload::PackageKept;
    client.SetTransferLimits(limits);
    if (!client.Open(UpdateServiceUrl(kInstallerPath))) return InstallerDownload::NotConnected;
    if (events.connected) events.connected();
    if (!client.Request(kHttpRequestGet) || client.QueryResult() != 200) {
        return InstallerDownload::Refused;
    }
    const int64_t announced = client.QueryContentLength();
    if (events.downloading) events.downloading(announced);
    // Without a length there is no telling a whole installer from a cut one, and an empty one
    // cannot be run.
    if (announced <= 0 || announced > kMaxInstallerSize) return InstallerDownload::ReadFailed;

    std::string hostPath;
    if (WindowsToHost(FileInFolder(folder, kInstallerFileName), hostPath) != 0) {
        return InstallerDownload::WriteFailed;
    }

    std::string body;
    body.reserve(static_cast<size_t>(announced));
    std::vector<char> piece(kDownloadPiece);
    for (;;) {
        size_t length = piece.size();
        // The client fails a body that runs past the announced length; one that ends early is
        // caught by the count below.
        if (!client.ReadChunk(piece.data(), length)) return InstallerDownload::ReadFailed;
        if (length == 0) break;
        body.append(piece.data(), length);
        if (events.progress) events.progress(static_cast<int64_t>(body.size()), announced);
    }
    if (static_cast<int64_t>(body.size()) != announced) return InstallerDownload::ReadFailed;

    std::string_view installer;
    uint32_t version = 0;
    if (VerifySignedInstaller(body, publicKeyPem, installer, version) != SignatureCheck::Verified) {
        return InstallerDownload::NotVerified;
    }
    if (version <= static_cast<uint32_t>(kProgramVersionNumber)) return InstallerDownload::NotNewer;
    // Kept signed: root's installer step checks it again on its own copy, since the person's
    // file may change after this check.
    CAtomicFileWriter writer;
    if (writer.Begin(hostPath, kInstallerMode) != 0 ||
        writer.Write(body.data(), body.size()) != 0 || writer.Commit() != 0) {
        return InstallerDownload::WriteFailed;
    }
    return InstallerDownload::Done;
}

}  // namespace

InstallerDownload DownloadInstaller(CHttpClient& client, std::u16string_view folder,
                                    std::string_view publicKeyPem,
                                    const InstallerDownloadEvents& events,
                                    const HttpTransferLimits& limits) {
    const InstallerDownload result = ReceiveInstaller(client, folder, publicKeyPem, events, limits);
    client.Close();
    return result;
}
