// The EEPROM editor's Qt view bound to its logic, on Qt's offscreen platform
// and the emulated USB bus.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include <QApplication>

#include "devicelink/Requests.h"
#include "ui/qt/Binders.h"
#include "ui/qt/TextColors.h"
#include "support/DarkPalette.h"
#include "support/KelvaneGuiFixture.h"

namespace {

// Fixture that pairs the widgets with the logic behind them. A test acts on a widget found by its
// object name, then checks the result in state.eepromImage, in the fake platform's records or in
// the widgets themselves, so a broken binding shows in either direction. A device that the opening
// should read has to be plugged and filled before Open().
class EepromEditorGui : public KelvaneGuiFixture {
protected:
    void SetUp() override {
        KelvaneGuiFixture::SetUp();
        // Runs after the base SetUp because it dereferences windows. The pointer is borrowed: it
        // must not be deleted, and it stays good when a test replaces views, since the logic
        // belongs to windows.
        editor = &windows->Of<EepromEditor>();
    }

    QWidget* MainWidget() const { return views->mainView().window(); }
    // Looked up anew on each call instead of being kept, so it follows a test that replaces views
    // with a second set of widgets.
    QWidget* Window() const { return views->viewOf<EepromEditor>()->window(); }
    QTableWidget* Grid() const { return FindIn<QTableWidget>(Window(), "fieldGrid"); }

    // As the operator opens it: Setup, EEPROM in the main window's menu.
    void Open() const {
        auto* item = FindIn<QAction>(MainWidget(), "eepromEditorItem");
        // A failed ASSERT returns from Open() alone and the test runs on. This macro also needs a
        // void function, which is why Open() returns nothing.
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        // Shortcuts and key events go by the active window, so the editor is activated before a
        // test types into it.
        Window()->activateWindow();
        QCoreApplication::processEvents();  // takes the activation, without waiting
    }

    // Clicks the value cell of a grid row (1..87) and column (1 Decimal, 2 Hex).
    void ClickCell(int column, int row) const {
        // The logic's grid counts its heading row and label column as 0, while the Qt table keeps
        // those in its headers. Hence the minus one: ClickCell(2, 1) lands on item(0, 1), the Hex
        // cell of address 0x00.
        QTableWidget* grid = Grid();
        // Scrolling comes first because visualItemRect answers in viewport coordinates for the
        // present scroll position. The centre of a row far down the grid would otherwise lie
        // outside the viewport and the click would miss it.
        grid->scrollToItem(grid->item(row - 1, column - 1));
        const QRect cell = grid->visualItemRect(grid->item(row - 1, column - 1));
        // Item views take mouse events on their viewport; the same point sent to the table itself
        // would be off by the headers.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    EepromEditor* editor = nullptr;
};

TEST_F(EepromEditorGui, OpensOverADisabledMainWindowAndHandsBackOnClose) {
    usbsim::plugSynthesizer();
    Open();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->windowTitle(), "EEPROM Editor");
    EXPECT_GE(Window()->width(), 688) << "wider where the desktop's font needs it";
    EXPECT_EQ(Window()->height(), 563);
    EXPECT_FALSE(Window()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(MainWidget()->isEnabled());
    EXPECT_FALSE(FindIn<QCheckBox>(MainWidget(), "onlineDetectCheckBox")->isChecked());

    // The window is hidden by the close, not destroyed: the line after it still asks the same
    // widget whether it is visible.
    EXPECT_TRUE(Window()->close());
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(MainWidget()->isEnabled());
    EXPECT_TRUE(FindIn<QCheckBox>(MainWidget(), "onlineDetectCheckBox")->isChecked());
}

TEST_F(EepromEditorGui, TheListingAndTheGridAreLaidOutAsTheyShouldBe) {
    Open();
    QCoreApplication::processEvents();  // lays the window out
    auto* list = FindIn<QListWidget>(Window(), "listing");
    EXPECT_EQ(list->height(), 273);
    EXPECT_TRUE(ListingsLineUpIn(list->font()));
    EXPECT_EQ(list->font().pixelSize(), 16);
    // 512 bytes at 16 a line give 32 lines. It is an ASSERT because item(0) is dereferenced next.
    ASSERT_EQ(list->count(), 32);
    // Nine characters are four address digits, two blanks, then the first byte and its blank. No
    // device is plugged, so the byte shows as FF.
    EXPECT_EQ(list->item(0)->text().left(9), "0000  FF ");

    QTableWidget* grid = Grid();
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->rowCount(), 87);
    // The design's widths, or more where a label or a value would not fit.
    const QFontMetrics labels = grid->verticalHeader()->fontMetrics();
    EXPECT_GE(grid->verticalHeader()->width(), 450);
    EXPECT_GT(grid->verticalHeader()->width(),
              labels.horizontalAdvance(grid->verticalHeaderItem(4)->text()));
    EXPECT_GE(grid->columnWidth(0), 100);
    // 281474976710655 is 2^48 - 1, the largest number a six-byte field can hold and so the longest
    // text of the Decimal column.
    EXPECT_GT(grid->columnWidth(0), grid->fontMetrics().horizontalAdvance("281474976710655"));
    EXPECT_GE(grid->columnWidth(1), 100);
    EXPECT_GE(grid->columnWidth(2),
              grid->fontMetrics().horizontalAdvance(grid->item(3, 2)->text()))
        << "the longest meaning an erased image shows";
    // Adds the label header and the three columns; with the scroll bar's width on top, the sum has
    // to stay inside the window or the Meaning column would be cut.
    const int shown = grid->verticalHeader()->width() + grid->columnWidth(0) +
                      grid->columnWidth(1) + grid->columnWidth(2);
    EXPECT_LE(shown + grid->verticalScrollBar()->sizeHint().width(), Window()->width())
        << "nothing cut at the right";
    EXPECT_EQ(grid->rowHeight(0), 18);
    EXPECT_EQ(grid->rowHeight(86), 18);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Decimal");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Hex");
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Meaning");
    EXPECT_EQ(grid->verticalHeaderItem(0)->text(), "[0x00] AVR RC oscillator calibration");
    EXPECT_EQ(grid->verticalHeaderItem(86)->text(), "[0x1FA] 15 available if not 0xFF");
    // QTableView has no accessor for its corner button, so it is found by type among the table's
    // children.
    auto* corner = grid->findChild<QAbstractButton*>();
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(Spoken(corner), "[Address] Item");

    const auto* bar = FindIn<QMenuBar>(Window(), "mainMenu");
    // Flattens each menu to one string, "title: item, item", so a single comparison covers the
    // texts, their mnemonics, their order and any item too many or missing.
    QStringList menus;
    for (const QAction* menu : bar->actions()) {
        QStringList items;
        for (const QAction* item : menu->menu()->actions()) items << item->text();
        menus << menu->text() + ": " + items.join(", ");
    }
    EXPECT_EQ(menus, QStringList({"&File: &Load…, &Save…",
                                  "&EEPROM: &Read EEPROM, &Write EEPROM, &Clear buffer"}));
    EXPECT_EQ(Spoken(FindIn<QStatusBar>(Window(), "statusBar")), "Status");
}

// The room a cell gives its text: its width less the style's margins
// beside the text and the grid line.
int TextRoom(const QTableWidget* grid, const QTableWidgetItem* item) {
    // The margin counts on both sides and the grid line once. With a style metric of 2 the margin
    // is 3, and a cell 100 pixels wide leaves 100 - 6 - 1 = 93 for its text.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return grid->visualItemRect(item).width() - 2 * margin - 1;
}

// Its columns fit every digit of the widest values, B, C and D being wider
// than F in most fonts: an EEPROM of 0xDD shows them, at the desktop's font
// and at one half larger.
TEST_F(EepromEditorGui, TheWidestValuesShowAllTheirDigits) {
    const auto synthesizer = usbsim::plugSynthesizer();
    // Filled before Open(), because the opening is what reads the device into the grid.
    synthesizer->eeprom().fill(0xDD);
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        DesktopFont font(factor);
        // The widgets are built anew once the font is in place, so their widths are worked out
        // from it. The new views are constructed before the old ones are released, and for that
        // moment both are bound to the same windows.
        views = std::make_unique<KelvaneViews>(*windows);
        Open();
        QTableWidget* grid = Grid();
        const QFontMetrics metrics = grid->fontMetrics();
        // Row index 4 is a six-byte field: twelve D digits in hex, and 0xDDDDDDDDDDDD is
        // 243944979815901 in decimal. Checking both first makes sure the widths below are measured
        // on the intended text.
        ASSERT_EQ(grid->item(4, 1)->text(), "DDDDDDDDDDDD");
        ASSERT_EQ(grid->item(4, 0)->text(), "243944979815901");
        // Goes over the Decimal and Hex columns; the Meaning column holds prose and is left out.
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < 2; ++column) {
                const QTableWidgetItem* item = grid->item(row, column);
                EXPECT_GE(TextRoom(grid, item), metrics.horizontalAdvance(item->text()))
                    << row << "," << column << " \"" << item->text().toStdString() << "\"";
            }
        // Closing gives control back to the main window, whose menu item the next pass needs
        // enabled in Open().
        Window()->close();
    }
}

// The operator can widen a value column by its header's edge, and not make
// it narrower than its widest value.
TEST_F(EepromEditorGui, AValueColumnWidensButNeverHidesADigit) {
    Open();
    QTableWidget* grid = Grid();
    QHeaderView* header = grid->horizontalHeader();
    // The width at opening is also the least the column may have, which the second drag relies on.
    const int opened = grid->columnWidth(1);
    const auto drag = [header](int column, int by) {
        // The last pixel inside the section, where the header takes a press as a resize. A column
        // starting at 120 and 100 wide has its edge at 219.
        const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        const QPoint from(edge, header->height() / 2);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(header->viewport(), from + QPoint(by, 0));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, from + QPoint(by, 0));
    };
    drag(1, 40);
    EXPECT_EQ(grid->columnWidth(1), opened + 40);
    // From opened + 40, a drag of 80 to the left would end at opened - 40; the column has to stop
    // at opened.
    drag(1, -80);
    EXPECT_EQ(grid->columnWidth(1), opened) << "back to what shows every digit";
}

TEST_F(EepromEditorGui, EditingACellThroughTheWidgetChangesTheImage) {
    Open();
    ClickCell(2, 1);
    EXPECT_EQ(editor->editColumn, 2);
    // The first key replaces the FF that the click selected and the second is added, giving A5.
    // The other column and the listing must follow: 0xA5 is 165.
    QTest::keyClicks(Grid(), "a5");
    EXPECT_EQ(state.eepromImage[0], 0xA5);
    EXPECT_EQ(Grid()->item(0, 1)->text(), "A5");
    EXPECT_EQ(Grid()->item(0, 0)->text(), "165");
    EXPECT_EQ(FindIn<QListWidget>(Window(), "listing")->item(0)->text().left(9), "0000  A5 ");

    // Pasted text goes through the same filter; a refused character beeps.
    ClickCell(1, 1);
    // In the Decimal column the text 77 means seventy-seven, not 0x77. The fresh click makes the
    // paste replace the cell's text instead of adding to it.
    QGuiApplication::clipboard()->setText("77");
    QTest::keySequence(Grid(), QKeySequence::Paste);
    EXPECT_EQ(state.eepromImage[0], 77);
    // One character that is not taken refuses the whole paste: the cell keeps 77 and does not
    // become 7. The count of exactly one beep also shows that nothing before this was refused.
    QGuiApplication::clipboard()->setText("7x");
    QTest::keySequence(Grid(), QKeySequence::Paste);
    EXPECT_EQ(platform.beeps, 1);
    EXPECT_EQ(Grid()->item(0, 0)->text(), "77");
}

TEST_F(EepromEditorGui, MovingOnWithTheKeyboardParsesToo) {
    Open();
    ClickCell(1, 1);
    // Puts the text into the logic's grid without a key release, so nothing has been parsed when
    // the Down key arrives and the move itself has to store the 12.
    editor->fieldGrid.edited("12");  // typed, the key releases not yet seen
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Down);
    EXPECT_EQ(state.eepromImage[0], 12);
    EXPECT_EQ(editor->fieldGrid.currentRow(), 2);
}

TEST_F(EepromEditorGui, TheTitleBarCloseAsksBeforeChangesAreLost) {
    Open();
    ClickCell(2, 1);
    QTest::keyClicks(Grid(), "a5");
    ASSERT_EQ(state.eepromImage[0], 0xA5);

    // The answer is set before the close, since the question is put and answered inside that call.
    // QWidget::close() returns false when the window refuses to go.
    platform.confirmAnswers = {false};
    EXPECT_FALSE(Window()->close());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_FALSE(MainWidget()->isEnabled());
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0].accept, "Discard");

    platform.confirmAnswers = {true};
    EXPECT_TRUE(Window()->close());
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(MainWidget()->isEnabled());
}

// The window has no close button: Escape closes it as the title bar does,
// asking first when changes would be lost.
TEST_F(EepromEditorGui, EscapeClosesThroughTheClosePath) {
    Open();
    ClickCell(2, 1);
    QTest::keyClicks(Grid(), "a5");
    ASSERT_EQ(state.eepromImage[0], 0xA5);

    platform.confirmAnswers = {false};
    QTest::keyClick(Grid(), Qt::Key_Escape);
    // The question proves that Escape went through the close query; a window that merely hid
    // itself would have asked nothing.
    ASSERT_EQ(platform.questions.size(), 1u) << "the close query ran";
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_FALSE(MainWidget()->isEnabled());

    platform.confirmAnswers = {true};
    QTest::keyClick(Grid(), Qt::Key_Escape);
    EXPECT_EQ(platform.questions.size(), 2u);
    EXPECT_FALSE(Window()->isVisible());
    // The logic's own idea of the window is checked beside the widget's, as the two could drift
    // apart if Escape hid the widget alone.
    EXPECT_FALSE(editor->window.visible());
    EXPECT_TRUE(MainWidget()->isEnabled()) << "the close handler handed control back";
    EXPECT_TRUE(FindIn<QCheckBox>(MainWidget(), "onlineDetectCheckBox")->isChecked());
}

TEST_F(EepromEditorGui, TheMenusSayWhatTheyDidInTheStatusBar) {
    Open();
    const auto status = [this] {
        return FindIn<QStatusBar>(Window(), "statusBar")->findChild<QLabel*>()->text();
    };
    const QString path = QString::fromStdString(dir.file("image.hex"));
    // Dialog answers are queued ahead of the trigger, because the dialog is answered before
    // trigger() returns.
    platform.saveAnswers.push_back(path.toStdString());
    FindIn<QAction>(Window(), "saveItem")->trigger();
    EXPECT_EQ(status(), "Saved to " + path);
    FindIn<QAction>(Window(), "clearItem")->trigger();
    EXPECT_EQ(status(), "Buffer cleared");
    platform.openAnswers.push_back(path.toStdString());
    FindIn<QAction>(Window(), "loadItem")->trigger();
    EXPECT_EQ(status(), "Loaded " + path);
    EXPECT_TRUE(Window()->close()) << "saved, cleared and loaded back: nothing to lose";
    EXPECT_TRUE(platform.questions.empty());
}

// What the operator meets first: a value too large refused with its reason,
// the crystal in MHz, and the title that says the image is modified.
TEST_F(EepromEditorGui, ATooLargeByteIsRefusedTheCrystalShowsInMHzAndTheTitleMarksChanges) {
    const auto synthesizer = usbsim::plugSynthesizer();
    const std::array<std::uint8_t, 5> calibration = {0x00, 0x1E, 0x02, 0x49, 0x72};
    // Lands at addresses 0x01 to 0x05. The four bytes from 0x02 are read least significant first:
    // 1E 02 49 72 is 0x7249021E, or 1917387294, and that divided by 2^24 is 114.285189.
    std::copy(calibration.begin(), calibration.end(), synthesizer->eeprom().begin() + 1);
    Open();
    QTableWidget* grid = Grid();
    EXPECT_EQ(grid->item(2, 0)->text(), "1917387294");
    EXPECT_EQ(grid->item(2, 2)->text(), "crystal 114.285189 MHz");
    EXPECT_EQ(Window()->windowTitle(), "EEPROM Editor");
    // A copy, not a reference, so it still holds the bytes as read when the image is compared
    // after the paste.
    const auto image = state.eepromImage;
    // Drops the opening's transfers, so the check at the end sees just what the edits caused.
    usbsim::clearTransfers();

    const auto* status = FindIn<QStatusBar>(Window(), "statusBar")->findChild<QLabel*>();
    ClickCell(1, 1);
    QGuiApplication::clipboard()->setText("999");
    // The paste arrives as one text, so 9 and 99 are not tried on the way as they are when typed,
    // and the field still holds its 255.
    QTest::keySequence(grid, QKeySequence::Paste);
    EXPECT_EQ(state.eepromImage, image) << "nothing stored";
    EXPECT_EQ(status->text(), "Refused: 999 does not fit in one byte (0-255); the field keeps 255.");
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(grid->item(0, 0)->text(), "999") << "left to be corrected";
    EXPECT_EQ(Window()->windowTitle(), "EEPROM Editor");

    // Typed key by key, 9 and 99 fit and are taken; 999 is refused.
    ClickCell(1, 1);
    QTest::keyClicks(grid, "999");
    EXPECT_EQ(state.eepromImage[0], 99);
    EXPECT_EQ(status->text(), "Refused: 999 does not fit in one byte (0-255); the field keeps 99.");
    // The refused 999 left the 99 before it in place; that differs from the 255 that was read, so
    // the title now says modified.
    EXPECT_EQ(Window()->windowTitle(), "EEPROM Editor (modified)");
    EXPECT_TRUE(std::none_of(usbsim::transfers().begin(), usbsim::transfers().end(),
                             [](const auto& t) { return t.request == Request::EEPROM_WRITE; }))
        << "nothing written";
    // The image still differs from the device, so the close asks and needs Discard as its answer.
    platform.confirmAnswers = {true};
    Window()->close();
}

TEST_F(EepromEditorGui, ReturnEndsTheEditAndF2OrADoubleClickEditsInPlace) {
    Open();
    QTableWidget* grid = Grid();
    ClickCell(1, 1);
    QTest::keyClicks(grid, "12");
    QTest::keyClick(grid, Qt::Key_Return);
    // Had Return not ended the edit, this key would have been added to give 123, which a byte
    // cannot hold.
    QTest::keyClicks(grid, "3");
    EXPECT_EQ(grid->item(0, 0)->text(), "3") << "the key after Return replaces";
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClicks(grid, "4");
    EXPECT_EQ(grid->item(0, 0)->text(), "34");
    EXPECT_EQ(state.eepromImage[0], 34);

    // A double click's first press, then its second.
    ClickCell(2, 1);
    const QRect cell = grid->visualItemRect(grid->item(0, 1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // In hex, 221 is 545, beyond a byte's 255: the text shows that the key was added, while the
    // image keeps 0x22.
    QTest::keyClicks(grid, "1");
    EXPECT_EQ(grid->item(0, 1)->text(), "221") << "22 is 34 in hex; the 1 is added";
    EXPECT_EQ(state.eepromImage[0], 0x22) << "221 does not fit a byte";
}

TEST_F(EepromEditorGui, LoadAndSaveHaveTheirKeys) {
    Open();
    platform.saveAnswers.push_back(dir.file("keys.hex"));
    QTest::keySequence(Window(), QKeySequence::Save);
    EXPECT_TRUE(std::filesystem::exists(dir.file("keys.hex")));
    // No answer is queued for this dialog, so it counts as cancelled; its filter is recorded all
    // the same, which shows that the key reached the load.
    QTest::keySequence(Window(), QKeySequence::Open);
    EXPECT_EQ(platform.dialogFilters, (std::vector<std::string>{"Intel hex file|*.hex",
                                                                "Intel hex files|*.hex"}));
    // Compared with the platform's standard Save key and not with a spelled-out combination, since
    // Qt resolves it per platform.
    EXPECT_EQ(FindIn<QAction>(Window(), "saveItem")->shortcut(), QKeySequence(QKeySequence::Save));
}

// A changed byte is drawn on a tint of the highlight, its digits readable,
// under a light and a dark palette, and so is its field in the grid.
TEST_F(EepromEditorGui, ChangedBytesAreMarkedReadablyInTheListingAndTheGrid) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Kept to be put back at the end of the pass: the palette belongs to the whole application
        // and would carry over into the next pass and later tests.
        const QPalette light = QApplication::palette();
        if (dark) QApplication::setPalette(DarkPalette());
        Open();
        ClickCell(2, 2);  // 0x01
        // With no device the byte was FF, so a single 0 is enough to make it differ.
        QTest::keyClicks(Grid(), "0");
        ASSERT_EQ(state.eepromImage[1], 0x00);
        auto* list = FindIn<QListWidget>(Window(), "listing");
        QCoreApplication::processEvents();
        const QImage shot = list->viewport()->grab().toImage();
        const QRect line = list->visualItemRect(list->item(0));
        const QFontMetrics metrics(list->font());
        // Where the line's text begins: the same margin beside the text that TextRoom allows for.
        const int left = line.left() + list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
        // Turns a character position into a pixel by the width of that many zeros, which holds
        // because the listing's font gives its characters one width.
        const auto at = [&](int chars) {
            return shot.pixelColor(left + metrics.horizontalAdvance(QString(chars, u'0')),
                                   line.center().y());
        };
        const QColor base = list->palette().color(QPalette::Base);
        const ui::qt::MarkColors mark = ui::qt::MarkedColors(list->palette());
        // Six characters of address and blanks, then three a byte: byte 1 starts at character 9.
        // The sample is taken at the pair's left edge because its middle could hit the stroke of a
        // digit.
        EXPECT_EQ(at(6 + 3 * 1 + 0), mark.background) << "byte 0x01";
        EXPECT_EQ(at(6 + 3 * 0 + 0), base) << "byte 0x00 unchanged";
        EXPECT_EQ(at(6 + 3 * 2 + 0), base) << "byte 0x02 unchanged";
        EXPECT_GE(ui::qt::Contrast(mark.text, mark.background), ui::qt::TextContrast);

        // The Meaning cell of address 0x01: the mark covers the field's whole row, not just the
        // cell that was typed in.
        const QTableWidgetItem* field = Grid()->item(1, 2);
        EXPECT_EQ(field->background().color(), mark.background);
        EXPECT_GE(ui::qt::Contrast(field->foreground().color(), field->background().color()),
                  ui::qt::TextContrast);
        // An unchanged cell has no brush of its own, so the table's palette shows through and
        // needs no update when the theme turns.
        EXPECT_EQ(Grid()->item(0, 0)->background().style(), Qt::NoBrush) << "the unchanged field";

        // The desktop's theme turns: the marks follow its palette.
        QApplication::setPalette(dark ? light : DarkPalette());
        QCoreApplication::processEvents();
        const ui::qt::MarkColors turned = ui::qt::MarkedColors(Grid()->palette());
        EXPECT_NE(turned.background, mark.background);
        EXPECT_EQ(field->background().color(), turned.background);
        EXPECT_EQ(field->foreground().color(), turned.text);
        platform.confirmAnswers = {true};
        Window()->close();
        QApplication::setPalette(light);
    }
}

}  // namespace
