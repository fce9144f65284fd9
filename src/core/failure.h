#pragma once
// A failure carries a number and a description, as the host's error object did;
// every layer throws this and the trap at a procedure's boundary reports it.
// A few places throw a std::runtime_error of their own; a trap reports it as number 5.
#include <stdexcept>
#include <string>

namespace doz {

class Failure : public std::runtime_error {
public:
    Failure(long number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}

    long Number() const noexcept { return number_; }
    const std::string& Description() const noexcept { return description_; }

private:
    long number_;
    std::string description_;
};

// Outside input refused, which is no failure of ours: traps let it pass to the step
// that decides what a refusal means (a received message stays where it is, and the
// user is told why). The text is the whole message for the user.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const std::string& text) : std::runtime_error(text) {}
};

// Numbers used where our own code fails the way the host's run time would have.
namespace failure {
inline constexpr long kTypeMismatch = 13;
inline constexpr long kInvalidProcedureCall = 5;
inline constexpr long kOverflow = 6;
inline constexpr long kInvalidUseOfNull = 94;
inline constexpr long kOutOfMemory = 7;
inline constexpr long kSubscriptOutOfRange = 9;
inline constexpr long kFileNotFound = 53;
inline constexpr long kPathNotFound = 76;
inline constexpr long kPermissionDenied = 70;
inline constexpr long kFileIo = 75;
// Database failures carry the provider's general error number.
inline constexpr long kDatabase = -2147467259;
// Row changed by someone else since it was read (optimistic check).
inline constexpr long kRowConflict = -2147217864;
inline constexpr long kStoredProcedure = 30010;

// The run time's own failures, with its own texts.
inline Failure InvalidProcedureCall() { return {kInvalidProcedureCall, "Invalid procedure call or argument"}; }
inline Failure Overflow() { return {kOverflow, "Overflow"}; }
inline Failure OutOfMemory() { return {kOutOfMemory, "Out of memory"}; }
inline Failure SubscriptOutOfRange() { return {kSubscriptOutOfRange, "Subscript out of range"}; }
inline Failure InvalidUseOfNull() { return {kInvalidUseOfNull, "Invalid use of Null"}; }
}  // namespace failure

}  // namespace doz
