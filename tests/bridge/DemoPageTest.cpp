// The demo registration page fills each box whose id is a field key. Its form is written by
// hand, so it is held to the field table here: a field added to the table needs its box.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "card/Fields.h"

namespace mykad {
namespace {

/// The ids of the page's input boxes.
std::multiset<std::string> input_ids() {
    std::ifstream in(TAVRIN_SOURCE_DIR "/bridge/demo/index.html", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const std::regex input(R"re(<input\b[^>]*\bid="([^"]*)")re");
    std::multiset<std::string> ids;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), input);
         it != std::sregex_iterator(); ++it) {
        ids.insert((*it)[1].str());
    }
    return ids;
}

/// The page's own boxes, which no card fills.
const std::set<std::string> PAGE_ONLY{"phone"};

TEST(DemoPage, HasOneBoxForEveryFieldAndNoneForAnUnknownKey) {
    const std::multiset<std::string> ids = input_ids();
    ASSERT_FALSE(ids.empty()) << "bridge/demo/index.html holds no input boxes";
    for (const FieldSpec& spec : FIELD_TABLE) {
        EXPECT_EQ(ids.count(spec.key), 1U) << spec.key;
    }
    for (const std::string& id : ids) {
        EXPECT_TRUE(find_field(id) != nullptr || PAGE_ONLY.contains(id)) << id;
    }
}

}  // namespace
}  // namespace mykad
