#include "ZtConfigXml.h"

#include <win/config_file.h>
#include <afx/cstring.h>

#include <string>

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
            if (root) return true;
            reason = L"holds no XML element";
        }
    } else if (read == zt::win::ConfigRead::Missing && missingIsFine) {
        return false;
    }
    zt::win::ReportConfigProblem(path != nullptr ? path : L"", reason + L"; " + consequence);
    return false;
}
