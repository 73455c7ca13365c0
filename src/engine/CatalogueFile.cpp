#include "engine/CatalogueFile.h"

#include <pugixml.hpp>

#include <climits>
#include <cstdint>

#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/WindowsPath.h"

namespace {

// An element's value is the text of its only child, when it has exactly one child and that
// child is text (a CDATA section is text too); anything else (missing, empty, mixed content)
// reads as empty.
std::u16string ValueOf(const pugi::xml_node& element) {
    const pugi::xml_node child = element.first_child();
    if (!child || child.next_sibling()) return {};
    if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) return {};
    return TextFromUtf8(child.value());
}

int32_t IntOf(const pugi::xml_node& element) {
    return ParseIntLikeWtoi(ValueOf(element));
}

void AddText(pugi::xml_node parent, const char* name, std::u16string_view value) {
    pugi::xml_node element = parent.append_child(name);
    if (!value.empty())
        element.append_child(pugi::node_pcdata).set_value(Utf8FromText(value).c_str());
}

void AddNumber(pugi::xml_node parent, const char* name, int32_t value) {
    AddText(parent, name, FormatText(u"%d", value));
}

pugi::xml_node NextElement(pugi::xml_node node) {
    for (node = node.next_sibling(); node && node.type() != pugi::node_element;
         node = node.next_sibling()) {
    }
    return node;
}

class StringWriter : public pugi::xml_writer {
public:
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

int32_t ParseIntLikeWtoi(std::u16string_view text) {
    size_t i = 0;
    auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t(INT_MAX) + 1) break;  // saturated; the rest cannot bring it back
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(value);
}

bool ReadCatalogueFile(std::u16string_view windowsPath, CatalogueContent& content) {
    // A FIFO would hold start-up for ever and a huge file would take all memory.
    CFileHandle file;
    uint64_t length = 0;
    if (file.OpenRegular(windowsPath, FileAccess::Read) != 0 || file.GetLength(length) != 0 ||
        length > kMaxCatalogueFileBytes) {
        return false;
    }
    std::string bytes(length, '\0');
    size_t done = 0;
    if (file.ReadAt(0, bytes.data(), bytes.size(), done) != 0 || done != bytes.size()) return false;
    file.Close();

    pugi::xml_document document;
    // Comments and processing instructions are kept as nodes, so that an element holding one
    // beside its text counts as mixed content.
    const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
    if (!document.load_buffer(bytes.data(), bytes.size(), options)) return false;

    CatalogueContent read;
    const pugi::xml_node list = document.document_element().child("kv_list");
    read.loadOnStart = IntOf(list.child("LoadOnStart"));
    read.upgradeMode = IntOf(list.child("UpgradeMode"));
    read.defaultDataPath = ValueOf(list.child("DefaultDataPath"));
    // From the first "kestrova" on, every following element is a box, whatever its name.
    for (pugi::xml_node node = list.child("kestrova"); node; node = NextElement(node)) {
        SafeBox box;
        box.name = ValueOf(node.child("name"));
        box.sizeMB = static_cast<uint32_t>(IntOf(node.child("size")));
        box.driveLetter = static_cast<char16_t>(IntOf(node.child("driver")) & 0xFFFF);
        box.path = ValueOf(node.child("path"));
        box.description = ValueOf(node.child("description"));
        read.boxes.push_back(std::move(box));
    }
    content = std::move(read);
    return true;
}

std::string WriteCatalogueText(const CatalogueContent& content) {
    pugi::xml_document document;
    pugi::xml_node list = document.append_child("Root").append_child("kv_list");
    AddNumber(list, "LoadOnStart", content.loadOnStart);
    AddNumber(list, "UpgradeMode", content.upgradeMode);
    AddText(list, "DefaultDataPath", content.defaultDataPath);
    for (const SafeBox& box : content.boxes) {
        pugi::xml_node element = list.append_child("kestrova");
        AddText(element, "name", box.name);
        AddNumber(element, "size", static_cast<int32_t>(box.sizeMB));
        AddNumber(element, "driver", box.driveLetter);
        AddText(element, "path", box.path);
        AddText(element, "description", box.description);
    }
    StringWriter writer;
    document.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    return writer.text;
}
