// The registry's text form: whatever is read of a text, damaged or not, serialises into a text
// that parses again, undamaged, into the same text.
#include "../fuzz_check.h"
#include "registry_tree.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace zt::win::reg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring rootName = L"HKEY_CURRENT_USER";
    Key root;
    root.name = rootName;
    ParseError error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A damaged text still gives the keys it could read, and they make a sound text.
    if (!Parse(text, rootName, root, error)) FUZZ_CHECK(!error.reason.empty());
    const std::string first = Serialize(root);
    Key again;
    again.name = rootName;
    ParseError againError;
    FUZZ_CHECK(Parse(first, rootName, again, againError));
    FUZZ_CHECK(Serialize(again) == first);
    return 0;
}
