/*
 * Console form of DialogUi: answers come from the queue once SetAnswers has been called, and
 * otherwise from lines of the input stream. When that stream is standard input on a terminal, a "?
 * " prompt is printed, and echo is turned off for secret questions by a scoped termios change.
 * Without termios, input is never taken as a terminal. An unfit scripted answer throws at once,
 * while unfit typed answers are asked again up to kMaxAttempts.
 */
#include "ui/console_ui.h"

#include <fstream>
#include <iostream>

#include "core/failure.h"

#if __has_include(<termios.h>) && __has_include(<unistd.h>)
#include <termios.h>
#include <unistd.h>
// Set only where the POSIX terminal headers exist; every terminal call below is guarded by it.
#define DOZ_HAS_TERMIOS 1
#endif

namespace doz::ui {

namespace {

bool StdinIsTerminal() {
#ifdef DOZ_HAS_TERMIOS
    return isatty(STDIN_FILENO) != 0;
#else
    return false;
#endif
}

// Turns the terminal's echo off while a password is typed.
class EchoOff {
public:
    EchoOff() {
#ifdef DOZ_HAS_TERMIOS
        // If the current settings cannot be read, nothing is changed, and active_ stays false so
        // the destructor restores nothing.
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input not yet read, so nothing typed before the prompt lands in
        // the password.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
#endif
    }
    ~EchoOff() {
#ifdef DOZ_HAS_TERMIOS
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
#ifdef DOZ_HAS_TERMIOS
    termios saved_{};
#endif
    bool active_ = false;
};

void DropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

ConsoleUi::ConsoleUi() : ConsoleUi(std::cin, std::cout) {}

ConsoleUi::ConsoleUi(std::istream& in, std::ostream& out)
    : in_(in), out_(out), terminal_(&in == &std::cin && StdinIsTerminal()) {}

void ConsoleUi::SetAnswers(const std::vector<std::string>& answers) {
    // Set even for an empty list, so the stream is never read afterwards and an empty queue leads
    // to the safe answer.
    scripted_ = true;
    for (const std::string& a : answers) answers_.Add(a);
}

std::vector<std::string> ConsoleUi::LoadAnswersFile(const std::string& path) {
    // Binary mode keeps a CR at line ends, which DropCarriageReturn then strips, so files with CR
    // LF endings read the same.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure(failure::kFileNotFound, "Answers file not found: " + path);
    std::vector<std::string> answers;
    for (std::string line; std::getline(file, line);) {
        DropCarriageReturn(line);
        answers.push_back(std::move(line));
    }
    return answers;
}

std::optional<std::string> ConsoleUi::NextAnswer(const Question& question) {
    if (scripted_) return answers_.Next();
    return ReadLine(question.secret);
}

bool ConsoleUi::AskAgain(const Question& question, std::string_view given, int attempts) {
    if (scripted_) FailScriptedAnswer(question, given);
    out_ << "(not understood: " << given << ")\n";
    // attempts counts from 1: with kMaxAttempts at 3, the third unfit answer ends the asking and
    // Put takes the safe answer.
    if (attempts >= kMaxAttempts) return false;
    out_ << RenderChoices(question) << std::flush;
    return true;
}

void ConsoleUi::Emit(const std::string& text) { out_ << text << std::flush; }

std::optional<std::string> ConsoleUi::ReadLine(bool hidden) {
    if (terminal_) out_ << "? " << std::flush;
    std::string line;
    bool read = false;
    if (hidden && terminal_) {
        EchoOff quiet;
        read = static_cast<bool>(std::getline(in_, line));
        // With echo off, the typed Enter is not shown either, so a newline is printed to keep the
        // next output on its own line.
        out_ << '\n';
    } else {
        read = static_cast<bool>(std::getline(in_, line));
    }
    // End of input gives nullopt, which makes Put take the safe answer.
    if (!read) return std::nullopt;
    DropCarriageReturn(line);
    return line;
}

}  // namespace doz::ui
