// The control models' own rules, without Qt: events with several
// listeners, and text a field receives other than by typed keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/KeyFilter.h"
#include "support/FakePlatform.h"
#include "ui/Controls.h"

namespace {

TEST(Event, EveryListenerRunsInOrderUntilRemoved) {
    Event<int&> event;
    std::vector<std::string> calls;
    const int first = event.add([&](int& n) { calls.push_back("first " + std::to_string(n++)); });
    event.add([&](int& n) { calls.push_back("second " + std::to_string(n)); });
    int n = 1;
    event(n);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 2"}));
    event.remove(first);
    event(n);
    EXPECT_EQ(calls.back(), "second 2");
    EXPECT_EQ(calls.size(), 3u);
}

TEST(Event, ListenersAddedOrRemovedWhileItRuns) {
    Event<> event;
    int later = 0;
    int once = 0;
    int onceId = 0;
    onceId = event.add([&] {
        ++once;
        event.remove(onceId);
        event.add([&] { ++later; });
    });
    event();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(later, 0) << "a listener added meanwhile runs from the next time on";
    event();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(later, 1);
    EXPECT_TRUE(static_cast<bool>(event));
}

class ReceivedText : public ::testing::Test {
protected:
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "test"};
};

// Only the characters a change adds pass the key filter, all of them or none.
TEST_F(ReceivedText, AddedCharactersPassTheFilterOrTheChangeIsRefused) {
    struct Case {
        const char* before;
        const char* received;
        const char* after;  // the field's text afterwards
        bool beep;
    };
    const Case cases[] = {
        {"7.1", "14.074", "14.074", false},
        {"7.1", "7.51", "7.51", false},
        {"7.1", "", "", false},
        {"1E-6", "1E-65", "1E-65", false},  // the program's own text may hold any character
        {"7.1", "7.a1", "7.1", true},
        {"7.1", "7.1 MHz", "7.1", true},
        {"7.1", "7.1\n2", "7.1", true},
        {"7.1", "7;1", "7.1", true},
        {"", "7,1", "7.1", false},  // a decimal comma is the point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        ui::Edit field(dispatcher, "field", c.before);
        field.onKeyPress.add([](char& key) { key = KeyFilter(key, Decimal); });
        int changes = 0;
        field.onChange.add([&] { ++changes; });
        const int beeps = platform.beeps;
        EXPECT_EQ(field.received(c.received), !c.beep);
        EXPECT_EQ(field.text(), c.after);
        EXPECT_EQ(changes, std::string(c.before) != c.after ? 1 : 0);
        EXPECT_EQ(platform.beeps, beeps + (c.beep ? 1 : 0));
    }
}

TEST_F(ReceivedText, AFilterThatChangesKeysChangesReceivedText) {
    ui::Edit field(dispatcher, "field", "");
    field.onKeyPress.add([](char& key) { key = KeyFilter(static_cast<char>(std::toupper(key)), HexDigits); });
    EXPECT_TRUE(field.received("3fa"));
    EXPECT_EQ(field.text(), "3FA");
}

// A typed key the filter refuses beeps; what it takes, Return and Backspace
// included, and any key of a field without a filter, do not.
TEST_F(ReceivedText, ARefusedTypedKeyBeeps) {
    struct Case {
        const char* keys;
        const char* after;  // typed into an empty field
        int beeps;
    };
    const Case cases[] = {
        {"7,1\r", "7.1", 0}, {"71\b", "7", 0}, {"7a1 ", "71", 2}, {"-e", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ui::Edit field(dispatcher, "field", "");
        field.onKeyPress.add([](char& key) { key = KeyFilter(key, Decimal); });
        ui::Edit free(dispatcher, "freeField", "");
        const int beeps = platform.beeps;
        for (const char* key = c.keys; *key; ++key) {
            field.typeKey(*key);
            free.typeKey(*key);
        }
        EXPECT_EQ(field.text(), c.after);
        EXPECT_EQ(platform.beeps, beeps + c.beeps);
    }
}

// A grid's cell takes typed keys as a field does: a refused one beeps.
TEST_F(ReceivedText, ARefusedKeyTypedIntoAGridCellBeeps) {
    ui::StringGrid grid(dispatcher, "grid", 2, 2);
    grid.onKeyPress.add([](char& key) { key = KeyFilter(key, HexDigits); });
    grid.mouseDown(1, 1);
    const int beeps = platform.beeps;
    for (const char key : std::string("1g2\r")) grid.typeKey(key);
    EXPECT_EQ(grid.cell(1, 1), "12");
    EXPECT_EQ(platform.beeps, beeps + 1);
}

TEST_F(ReceivedText, ADisabledFieldTakesNothing) {
    ui::Edit field(dispatcher, "field", "7.1");
    field.setEnabled(false);
    EXPECT_FALSE(field.received("8"));
    EXPECT_EQ(field.text(), "7.1");
}

TEST(ListBoxModel, AppendingRaisesItsOwnEvent) {
    FakePlatform platform;
    ui::Dispatcher dispatcher(platform, "test");
    ui::ListBox list(dispatcher, "listing");
    int changed = 0;
    int appended = 0;
    list.changed.add([&] { ++changed; });
    list.appended.add([&] { ++appended; });
    for (int i = 0; i < 3; ++i) list.add("line");
    list.setLines({"a", "b"});
    EXPECT_EQ(appended, 3);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(list.lines(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
