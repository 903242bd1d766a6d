#include "controller/KelvaneWindows.h"

KelvaneWindows::KelvaneWindows(ui::Dispatcher& dispatcher, Session& session)
    : synthesizer_(std::make_unique<Synthesizer>(session.State(), dispatcher.platform())) {
    main_ = std::make_unique<MainWindow>(dispatcher, session, *synthesizer_);
    dispatcher.run([&] { main_->OnCreate(); });
    std::apply(
        [&](const auto&... rows) {
            const auto create = [&](const auto& row) {
                auto& logic = std::get<std::unique_ptr<
                    typename std::decay_t<decltype(row)>::LogicType>>(windows_);
                logic = row.make(dispatcher, *synthesizer_);
                if constexpr (requires { logic->OnCreate(); })
                    dispatcher.run([&] { logic->OnCreate(); });
            };
            (create(rows), ...);
        },
        WindowRows);
    ForEachRow([&](const auto& row, auto& logic) { main_->AddWindow(row.entry, logic.window); });
}

KelvaneWindows::~KelvaneWindows() = default;
