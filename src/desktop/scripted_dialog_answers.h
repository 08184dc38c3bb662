// Answers of the native open dialog for a WebDriver-driven window, where no
// person is there to pick a file. Only the program's automation mode uses it:
// the test names a file holding a JSON list, and the n-th dialog of the run
// answers the list's n-th entry (a path text, a list of path texts, or null
// for a cancelled dialog). The file is read again for every dialog, so a test
// may append answers as it goes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"

namespace pv::desktop {

// The environment variable that names the answers file.
inline constexpr const char* kDialogAnswersVariable = "PALVATRENOOK_AUTOMATION_DIALOG_ANSWERS";

class ScriptedDialogAnswers {
  public:
    explicit ScriptedDialogAnswers(std::string file) : file_(std::move(file)) {}

    // The variable's file, or nothing when it is unset or empty.
    static std::optional<ScriptedDialogAnswers> from_environment();

    // The next answer as a reply JSON text; an error text when the file is
    // unreadable, the list is used up or the entry is not an answer a dialog
    // could give (a test then fails at once instead of waiting on a dialog).
    Result<std::string, std::string> next(bool multiple);

  private:
    std::string file_;
    std::size_t used_ = 0;
};

}  // namespace pv::desktop
