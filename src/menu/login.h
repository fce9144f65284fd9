#pragma once
// The supervisor login in front of the utilities: the password is a number that
// changes every day.
// Login returns false on cancel, or after telling the user the settings are missing; an
// unreadable settings file is thrown as Failure.
#include "core/value.h"
#include "entry/session.h"

namespace doz::menu {

// The login's title, and its word after a wrong password (the desktop keeps the
// password typed so the user can mend it).
inline constexpr const char* kLoginTitle = "Login";
inline constexpr const char* kWrongPassword = "Invalid Password, try again!";

// The days from the reference date to today, plus the offset.
long long DailyPassword(const DateTime& today, const DateTime& reference, long long offset);

// Asks until the right password is typed (true) or the prompt is cancelled (false).
// The reference date and the offset are the settings UtilitiesLoginBaseDate (yyyy-MM-dd)
// and UtilitiesLoginOffset (a whole number), never copied between the registry files.
// Without both there is no password to check: the user is told and nothing is asked.
bool Login(Session& s);

}  // namespace doz::menu
