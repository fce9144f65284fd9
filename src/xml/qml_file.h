#pragma once
// The output file of one message: one element per line, TAB indentation, CR LF,
// and the four line forms every writer uses.
// Failures: thrown as doz::Failure (writing while no file is open is error 52).
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace doz::xml {

class QmlFile {
public:
    // Writes beside `path`; the message takes that name at CloseFile, once complete.
    void OpenFile(const std::string& path) { file_.Open(path); }
    // Writes at exactly this (hidden) path; CloseFile leaves the file there, synced.
    void OpenFileAt(const std::string& path) { file_.OpenAt(path); }
    bool IsOpen() const { return file_.IsOpen(); }
    void CloseFile() { file_.Commit(); }
    void Abandon() { file_.Abandon(); }

    // A line as it stands, after `tabs` TABs.
    void Line(int tabs, std::string_view text);
    // <N>
    void OpenElement(int tabs, std::string_view name);
    // </N>
    void CloseElement(int tabs, std::string_view name);
    // <N>v</N>; the value is written as given (the caller escapes or formats it).
    void Value(int tabs, std::string_view name, std::string_view value);
    // <N Value = "v"/>, or another attribute name.
    void Attribute(int tabs, std::string_view name, std::string_view value, std::string_view attribute = "Value");
    // <N/>
    void Flag(int tabs, std::string_view name);

private:
    AtomicFile file_;
    std::string line_;
};

// The attribute line without indentation or line end, as writers keep them ready.
std::string AttributeLine(std::string_view name, std::string_view value, std::string_view attribute = "Value");

}  // namespace doz::xml
