// The manual page lists the keys --fields takes; it is written by hand, so it is held to the
// field table here, row for row and in record order.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "card/Fields.h"

namespace mykad {
namespace {

/// The manual page's source text.
std::string man_page() {
    std::ifstream in(TAVRIN_SOURCE_DIR "/packaging/man/mykad.1", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The keys listed after "The keys:" up to the paragraph's full stop, as the page has them.
std::vector<std::string> listed_keys(const std::string& page) {
    const std::string intro = "The keys:";
    const std::size_t start = page.find(intro);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = page.find('.', start + intro.size());
    std::vector<std::string> keys;
    std::string key;
    for (const char c : page.substr(start + intro.size(), end - start - intro.size())) {
        if (c == ',') {
            keys.push_back(key);
            key.clear();
        } else if (c != ' ' && c != '\n') {
            key += c;
        }
    }
    keys.push_back(key);
    return keys;
}

TEST(ManPage, ListsEveryFieldKeyInRecordOrder) {
    const std::string page = man_page();
    ASSERT_FALSE(page.empty()) << "packaging/man/mykad.1 could not be read";
    std::vector<std::string> expected;
    for (const FieldSpec& spec : FIELD_TABLE) {
        expected.emplace_back(spec.key);
    }
    EXPECT_EQ(listed_keys(page), expected);
}

}  // namespace
}  // namespace mykad
