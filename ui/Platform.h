#pragma once
#include <string>

#include "common/Clock.h"

namespace ui {

// What the windows need of the operating system, its clock among it. The Qt
// implementation is the real one; tests use a fake that never sleeps and
// never opens a dialog.
class Platform : public Clock {
public:
    virtual void beep() = 0;
    // Paints pending changes at once, during a long operation.
    virtual void repaintNow() = 0;
    virtual std::string programDirectory() = 0;
    // Where a program keeps its files when its own directory is read-only.
    virtual std::string userConfigDirectory() = 0;
    // Where the user keeps documents: where file dialogs start first.
    virtual std::string userDocumentsDirectory() = 0;
    // Today's local date, "YYYYMMDD", for names of files.
    virtual std::string today() = 0;
    // File dialogs; empty when cancelled. `filter` is "Description|*.ext".
    // They open in `start`: a folder, or for a save the suggested file's
    // path; empty: where the toolkit likes.
    virtual std::string openFileName(const std::string& filter, const std::string& defaultExt,
                                     const std::string& start = {}) = 0;
    virtual std::string saveFileName(const std::string& filter, const std::string& defaultExt,
                                     const std::string& start = {}) = 0;
    // The standard modal error box.
    virtual void showError(const std::string& title, const std::string& message) = 0;
    // The standard modal box that tells something, not an error.
    virtual void showInformation(const std::string& title, const std::string& message) = 0;
    // A modal question with two answers, titled as the error box. True when
    // the operator chose `accept`; `reject`, Escape and closing the box give
    // false, so `reject` is the answer that loses nothing.
    virtual bool confirm(const std::string& title, const std::string& message,
                         const std::string& accept, const std::string& reject) = 0;
    // Shows the program's guide in the desktop's viewer. Returns why it
    // cannot, for a person; empty when it shows.
    virtual std::string openManual() = 0;
};

// Opens the manual, or says in the error box titled `title` why it cannot.
inline void ShowManual(Platform& platform, const std::string& title) {
    const std::string failure = platform.openManual();
    if (!failure.empty()) platform.showError(title, failure);
}

}  // namespace ui
