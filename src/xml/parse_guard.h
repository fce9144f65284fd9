#pragma once
// While a guard lives on this thread, libxml2 prints nothing and loads nothing from
// outside: its messages are kept here (the first problem wins) and every request for
// an external resource is refused and kept as a problem too. Code that parses
// trusted files outside a guard still gets libxml2's own loader.
// Problems are kept, never thrown: the caller asks First().
#include <optional>
#include <string>

struct _xmlError;

namespace doz::xml {

struct XmlProblem {
    int code = 0;          // libxml2's error number
    std::string message;   // without its line end
    int line = 0;          // 0 when unknown

    // The message with the line it was found on.
    std::string Reason() const;
};

class ParseGuard {
public:
    ParseGuard();
    ~ParseGuard();
    ParseGuard(const ParseGuard&) = delete;
    ParseGuard& operator=(const ParseGuard&) = delete;

    // Kept only when it is the first.
    void Note(int code, std::string message, int line = 0);
    const std::optional<XmlProblem>& First() const { return first_; }

private:
    using StructuredFn = void (*)(void*, _xmlError*);
    using GenericFn = void (*)(void*, const char*, ...);

    std::optional<XmlProblem> first_;
    ParseGuard* outer_ = nullptr;
    StructuredFn oldStructured_ = nullptr;
    void* oldStructuredContext_ = nullptr;
    GenericFn oldGeneric_ = nullptr;
    void* oldGenericContext_ = nullptr;
};

}  // namespace doz::xml
