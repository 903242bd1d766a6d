// The memories window's Qt view bound to its logic, on Qt's offscreen
// platform and the emulated synthesizer: the keyboard and the mouse recall
// a memory, and a screen reader reads the list row by row.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "support/KelvaneGuiFixture.h"
#include "usbsim/UsbSim.h"

namespace {

class MemoryListGui : public KelvaneGuiFixture {
protected:
    void SetUp() override {
        KelvaneGuiFixture::SetUp();
        synth = usbsim::plugSynthesizer();
        main = &windows->Main();
        list = &windows->Of<MemoryList>();
        main->onlinePollTimer.fire();
    }

    QWidget* Window() const { return views->viewOf<MemoryList>()->window(); }
    QTableWidget* Table() const { return FindIn<QTableWidget>(Window(), "memoryTable"); }

    // Each memory saved from the frequency tuned in the main window.
    void SaveMemories(const std::vector<std::pair<std::string, std::string>>& namesAndMHz) {
        for (const auto& [name, mhz] : namesAndMHz) {
            main->frequencyField.edited(mhz);
            list->nameField.edited(name);
            list->saveButton.click();
        }
    }

    // As the operator opens it: Tune, Memories in the main window's menu.
    void Open() const {
        views->mainView().window()->findChild<QAction*>("memoriesItem")->trigger();
        Window()->activateWindow();
        QCoreApplication::processEvents();  // takes the activation, without waiting
    }

    double DeviceHz() const {
        return synth->outputFrequencyMHz() * 1e6 * state.TuningCrystalMHz() /
               synth->options().crystalMHz;
    }

    MainWindow* main = nullptr;
    MemoryList* list = nullptr;
};

TEST_F(MemoryListGui, UpAndDownChooseAMemoryAndEnterOrADoubleClickRecallsIt) {
    SaveMemories({{"FT8 40 m", "7.074"}, {"FT8 20 m", "14.074"}, {"FT8 15 m", "21.074"}});
    main->frequencyField.edited("10");
    Open();
    QTableWidget* table = Table();
    table->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), table);
    auto* name = FindIn<QLineEdit>(Window(), "nameField");
    EXPECT_EQ(table->currentRow(), 2) << "the last saved";

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;          // current after the key
        const char* name;  // in the name field
        double tunedHz;   // the synthesizer's frequency after the key
    };
    const Step steps[] = {
        {Qt::Key_Up, Qt::NoModifier, 1, "FT8 20 m", 10e6},
        {Qt::Key_Return, Qt::NoModifier, 1, "FT8 20 m", 14.074e6},
        {Qt::Key_Up, Qt::NoModifier, 0, "FT8 40 m", 14.074e6},
        {Qt::Key_Enter, Qt::KeypadModifier, 0, "FT8 40 m", 7.074e6},
        {Qt::Key_Down, Qt::NoModifier, 1, "FT8 20 m", 7.074e6},
        {Qt::Key_Down, Qt::NoModifier, 2, "FT8 15 m", 7.074e6},
        {Qt::Key_Return, Qt::NoModifier, 2, "FT8 15 m", 21.074e6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        QTest::keyClick(table, s.key, s.modifiers);
        EXPECT_EQ(table->currentRow(), s.row);
        EXPECT_EQ(list->memoryTable.itemIndex(), s.row);
        EXPECT_EQ(name->text().toStdString(), s.name);
        EXPECT_EQ(state.frequency, s.tunedHz);
        EXPECT_NEAR(DeviceHz(), s.tunedHz, 1);
    }

    // A double click as the window system gives it: a click, then the second press.
    const QPoint row = table->visualRect(table->model()->index(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    EXPECT_EQ(state.frequency, 21.074e6) << "one click only chooses";
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    EXPECT_EQ(list->memoryTable.itemIndex(), 1);
    EXPECT_EQ(state.frequency, 14.074e6);
    EXPECT_NEAR(DeviceHz(), 14.074e6, 1);
    EXPECT_TRUE(platform.errors.empty());
}

// A screen reader finds the list by its name and reads each memory's row,
// its cells under their headings, and which row is current.
TEST_F(MemoryListGui, AScreenReaderReadsTheListRowByRow) {
    state.multiplier = 4;
    main->frequencyField.edited("7.074");
    list->nameField.edited("x4 receiver");
    list->multiplierAndOffsetCheckBox.setChecked(true);
    list->saveButton.click();
    state.multiplier = 1;
    list->multiplierAndOffsetCheckBox.setChecked(false);
    SaveMemories({{"FT8 20 m", "14.074"}});
    Open();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(Table());
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Table);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Memories");
    QAccessibleTableInterface* grid = spoken->tableInterface();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 4);
    const std::vector<std::vector<QString>> expected = {{"x4 receiver", "7.074", "4", "0"},
                                                        {"FT8 20 m", "14.074", "", ""}};
    const QStringList headings = {"Name", "Frequency (MHz)", "Multiplier", "Offset (MHz)"};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(r).arg(c).toStdString());
            QAccessibleInterface* cell = grid->cellAt(r, c);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), expected[r][c]);
            // Its heading, as a screen reader asks the table for it (the
            // cell's own header cells are made anew at each call and left
            // to the caller).
            EXPECT_EQ(grid->columnDescription(c), headings[c]);
        }
    EXPECT_EQ(grid->selectedRows(), QList<int>{1});
    QTest::keyClick(Table(), Qt::Key_Up);
    EXPECT_EQ(grid->selectedRows(), QList<int>{0}) << "the current row is the one selected";
}

TEST_F(MemoryListGui, EscapeClosesTheWindowAsItsCloseButtonDoes) {
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Close");
        Open();
        ASSERT_TRUE(Window()->isVisible());
        if (byEscape)
            QTest::keyClick(Table(), Qt::Key_Escape);
        else
            FindIn<QPushButton>(Window(), "closeButton")->click();
        EXPECT_FALSE(Window()->isVisible());
        EXPECT_FALSE(list->window.visible());
    }
}

}  // namespace
