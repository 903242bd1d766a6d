#pragma once
// The windows the main window opens, a row each, in their order of
// creation: the window's logic and its Qt view, how the logic is made, and
// the menu item that opens it. KelvaneWindows creates the windows from it,
// KelvaneViews their views, the main window its menu. A new window is its
// own folder and a row here (and its tests).
#include <memory>
#include <tuple>
#include <type_traits>

#include "controller/AboutBox.h"
#include "controller/AboutBoxView.h"
#include "controller/MainWindow.h"
#include "eeprom/EepromEditor.h"
#include "eeprom/EepromEditorView.h"
#include "flasher/SelfFlasher.h"
#include "flasher/SelfFlasherView.h"
#include "memories/MemoryList.h"
#include "memories/MemoryListView.h"
#include "setup/SetupDialog.h"
#include "setup/SetupDialogView.h"
#include "synthesizer/Synthesizer.h"
#include "ui/Dispatch.h"

template <class Logic, class View>
struct WindowRow {
    using LogicType = Logic;
    using ViewType = View;
    WindowEntry entry;
    std::unique_ptr<Logic> (*make)(ui::Dispatcher& dispatcher, Synthesizer& synthesizer);
};

inline const auto WindowRows = std::make_tuple(
    WindowRow<SetupDialog, SetupDialogView>{
        {"generalSetupItem", "&General…", MenuPlace::Setup, Opening::Beside,
         WhileKeying::Disabled},
        [](ui::Dispatcher& d, Synthesizer& s) { return std::make_unique<SetupDialog>(d, s); }},
    WindowRow<AboutBox, AboutBoxView>{
        {"aboutItem", "&About Kelvane…", MenuPlace::Help, Opening::Beside, WhileKeying::Opens},
        [](ui::Dispatcher& d, Synthesizer&) { return std::make_unique<AboutBox>(d); }},
    WindowRow<EepromEditor, EepromEditorView>{
        {"eepromEditorItem", "&EEPROM…", MenuPlace::Setup, Opening::Modal, WhileKeying::Opens},
        [](ui::Dispatcher& d, Synthesizer& s) {
            return std::make_unique<EepromEditor>(d, s.state, s.eepromTransfers);
        }},
    WindowRow<SelfFlasher, SelfFlasherView>{
        {"flasherItem", "&Flash…", MenuPlace::Setup, Opening::Modal, WhileKeying::StopsKeying},
        [](ui::Dispatcher& d, Synthesizer& s) {
            return std::make_unique<SelfFlasher>(d, s.state, s.firmwareUpdate);
        }},
    WindowRow<MemoryList, MemoryListView>{
        {"memoriesItem", "&Memories…", MenuPlace::Tune, Opening::Beside, WhileKeying::Disabled},
        [](ui::Dispatcher& d, Synthesizer& s) { return std::make_unique<MemoryList>(d, s); }});

// One unique_ptr per row, to the row's logic (Pointer = LogicPointer) or view.
template <class Rows, template <class> class Pointer>
struct PerRow;
template <class... Rows, template <class> class Pointer>
struct PerRow<std::tuple<Rows...>, Pointer> {
    using type = std::tuple<typename Pointer<Rows>::type...>;
};
template <class Row>
struct LogicPointer {
    using type = std::unique_ptr<typename Row::LogicType>;
};
template <class Row>
struct ViewPointer {
    using type = std::unique_ptr<typename Row::ViewType>;
};
using WindowLogics = PerRow<std::remove_const_t<decltype(WindowRows)>, LogicPointer>::type;
using WindowViews = PerRow<std::remove_const_t<decltype(WindowRows)>, ViewPointer>::type;

// The row whose logic is `Logic`.
template <class Logic, class Rows>
struct RowOf;
template <class Logic, class Row, class... Rest>
struct RowOf<Logic, std::tuple<Row, Rest...>>
    : std::conditional_t<std::is_same_v<typename Row::LogicType, Logic>, std::type_identity<Row>,
                         RowOf<Logic, std::tuple<Rest...>>> {};
template <class Logic>
using ViewOfLogic =
    typename RowOf<Logic, std::remove_const_t<decltype(WindowRows)>>::type::ViewType;
