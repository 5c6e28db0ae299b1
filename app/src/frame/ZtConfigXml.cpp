/*
 * Loads an XML configuration file, finds its first element and shortens overlong texts before a
 * caller sees them. Load joins the steps: the bounded reader fetches the bytes, pugixml parses
 * them, BoundTexts cuts, and failures end in one report at the bottom. The document must outlive
 * the root node, which only points into it.
 */
#include "ZtConfigXml.h"

#include <win/config_file.h>
#include <afx/cstring.h>

#include <cstring>
#include <string>

namespace {

// The byte length of the first limit characters of a UTF-8 text, or npos when it has no more.
size_t CutAt(const char* text, size_t limit) {
    // Counts lead bytes, so a cut falls between characters. For the bytes 61 C3 A9 62 and a limit
    // of 2, the third character starts at index 3, and 3 is the answer.
    size_t characters = 0;
    for (size_t i = 0; text[i] != 0; ++i) {
        // Continuation bytes belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == limit) return i;
    }
    return std::string::npos;
}

} // namespace

size_t CZtConfigXml::BoundTexts(pugi::xml_document& document) {
    // The reader's walk goes without recursion: a file's nesting is bounded by nothing here.
    struct Cutter : pugi::xml_tree_walker {
        size_t cut = 0;
        bool for_each(pugi::xml_node& node) override {
            for (pugi::xml_attribute attribute : node.attributes()) {
                const size_t end = CutAt(attribute.value(), kMaxTextChars);
                if (end == std::string::npos) continue;
                // The start is copied first, because the value being replaced is the very text it
                // is taken from.
                attribute.set_value(std::string(attribute.value(), end).c_str());
                ++cut;
            }
            // Element names and other node kinds are left as they are.
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                const size_t end = CutAt(node.value(), kMaxTextChars);
                if (end != std::string::npos) {
                    node.set_value(std::string(node.value(), end).c_str());
                    ++cut;
                }
            }
            // Goes on with the walk; false would end it at this node.
            return true;
        }
    } cutter;
    document.traverse(cutter);
    return cutter.cut;
}

const wchar_t* CZtConfigXml::BoundTextsReason() {
    return L"holds texts longer than 4096 characters (a name, title or caption); only the start of "
           L"each is used";
}

bool CZtConfigXml::Load(const wchar_t* path, pugi::xml_document& document, pugi::xml_node& root,
                        const wchar_t* consequence, bool missingIsFine) {
    root = pugi::xml_node();
    std::string text;
    std::wstring reason;
    const zt::win::ConfigRead read = zt::win::ReadConfigFile(path, text, reason);
    if (read == zt::win::ConfigRead::Ok) {
        const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
        if (!parsed) {
            CStringW message;
            message.Format(L"is not well-formed XML (%S at byte %lld)", parsed.description(),
                           static_cast<long long>(parsed.offset));
            reason = message.GetString();
        } else {
            root = document.first_child();
            while (root && root.type() != pugi::node_element)
                root = root.next_sibling();
            if (root) {
                // Cut texts are reported, but the load still succeeds.
                if (BoundTexts(document) != 0)
                    zt::win::ReportConfigProblem(path != nullptr ? path : L"", BoundTextsReason());
                return true;
            }
            reason = L"holds no XML element";
        }
    } else if (read == zt::win::ConfigRead::Missing && missingIsFine) {
        return false;
    }
    // Joins cause and effect, as in \"holds no XML element; the toolbar is empty\".
    zt::win::ReportConfigProblem(path != nullptr ? path : L"", reason + L"; " + consequence);
    return false;
}
