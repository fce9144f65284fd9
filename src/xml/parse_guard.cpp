/*
 * Keeps libxml2 from printing messages or loading outside resources while a ParseGuard is alive on
 * the current thread. One loader is installed for the whole process, once, by the first guard.
 * Guards nest through the thread-local innermost pointer and each guard's outer_. Each guard saves
 * libxml2's error handlers and restores them when it is destroyed, so guards must end in the
 * reverse order they began. Every refusal and every error is sent to Note on the guard that was
 * current at the time.
 */
#include "xml/parse_guard.h"

#include <mutex>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

namespace doz::xml {

namespace {

// The guard that refusals are reported to on this thread; null means no guard is up, so loads are
// passed on.
thread_local ParseGuard* innermost = nullptr;
xmlExternalEntityLoader previousLoader = nullptr;

// Installed for the whole process (libxml2 has one loader), so it refuses only while a
// guard is up and otherwise behaves as before.
xmlParserInputPtr GuardedLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (innermost != nullptr) {
        const char* what = url != nullptr ? url : id != nullptr ? id : "";
        innermost->Note(XML_IO_LOAD_ERROR, std::string("External resource refused: ") + what);
        return nullptr;
    }
    // With no guard up, the request goes to the loader that was in place before GuardedLoader was
    // installed.
    return previousLoader != nullptr ? previousLoader(url, id, ctxt) : nullptr;
}

void OnStructuredError(void* guard, xmlErrorPtr error) {
    if (error == nullptr) return;
    // Warnings pass, except an entity nobody declared: its content would silently vanish.
    if (error->level < XML_ERR_ERROR && error->code != XML_WAR_UNDECLARED_ENTITY) return;
    std::string message = error->message != nullptr ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    // The context is the guard that registered itself at construction.
    static_cast<ParseGuard*>(guard)->Note(error->code, std::move(message), error->line);
}

// Printed output is dropped, because the structured handler already records the errors.
void Silent(void*, const char*, ...) {}

void InstallOnce() {
    static std::once_flag once;
    // Running this only once keeps previousLoader from ever capturing GuardedLoader itself, which
    // would make it call itself endlessly.
    std::call_once(once, [] {
        xmlInitParser();
        previousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(GuardedLoader);
    });
}

}  // namespace

std::string XmlProblem::Reason() const {
    return line > 0 ? message + " (line " + std::to_string(line) + ")" : message;
}

ParseGuard::ParseGuard() {
    InstallOnce();
    // The enclosing guard is saved before this one becomes innermost, and the destructor puts it
    // back.
    outer_ = innermost;
    oldStructured_ = xmlStructuredError;
    oldStructuredContext_ = xmlStructuredErrorContext;
    oldGeneric_ = xmlGenericError;
    oldGenericContext_ = xmlGenericErrorContext;
    innermost = this;
    xmlSetStructuredErrorFunc(this, OnStructuredError);
    xmlSetGenericErrorFunc(nullptr, Silent);
}

ParseGuard::~ParseGuard() {
    xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
    xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
    innermost = outer_;
}

void ParseGuard::Note(int code, std::string message, int line) {
    // A problem is kept only if none is recorded yet, so later calls never replace the first one.
    if (!first_) first_ = XmlProblem{code, std::move(message), line};
}

}  // namespace doz::xml
