/*
 * Checks the supervisor password for the utilities against a number worked out from two registry
 * settings and today's date. Login reads both settings before asking anything; if either is
 * unreadable it shows kNotSetUp and returns false. Otherwise it works out the expected number once
 * with DailyPassword, then asks in a loop until a typed number matches or the prompt is cancelled.
 */
#include "menu/login.h"

#include <cmath>
#include <optional>

#include "core/picture.h"
#include "core/text.h"
#include "settings/registry.h"

namespace doz::menu {

namespace {

constexpr const char* kNotSetUp =
    "The utilities login is not set up on this computer: the settings UtilitiesLoginBaseDate (yyyy-MM-dd) and "
    "UtilitiesLoginOffset (a whole number) are missing or unreadable.";

// Only the plain date: a text with a time or in another form is a setting typed wrong.
std::optional<DateTime> ReadBaseDate(std::string_view text) {
    const std::string_view t = Trim(text);
    // Exactly ten characters after trimming, the length of yyyy-MM-dd, so a value that carries a
    // time part is refused before it is parsed.
    if (t.size() != 10) return std::nullopt;
    return DateTime::ParseIso(t);
}

std::optional<long long> ReadOffset(std::string_view text) {
    const auto number = ParseNumber(text);
    // Fractions and magnitudes above 1e15 are refused, so the cast below is exact: 42 gives 42,
    // while 42.5 or 2e15 gives nullopt.
    if (!number || *number != std::trunc(*number) || std::fabs(*number) > 1e15) return std::nullopt;
    return static_cast<long long>(*number);
}

}  // namespace

long long DailyPassword(const DateTime& today, const DateTime& reference, long long offset) {
    // For example, today 1000 days after the reference with offset 7 gives 1007. A negative offset
    // can make the result negative.
    return today.DaysSinceEpoch() - reference.DaysSinceEpoch() + offset;
}

bool Login(Session& s) {
    settings::Registry& r = s.module.Registry();
    const auto reference = ReadBaseDate(settings::GetSplashSetting(r, "UtilitiesLoginBaseDate", "", true));
    const auto offset = ReadOffset(settings::GetSplashSetting(r, "UtilitiesLoginOffset", "", true));
    if (!reference || !offset) {
        s.ui.ShowMessage({kNotSetUp, ui::Buttons::OK, ui::Icon::Exclamation, kLoginTitle, 1});
        return false;
    }
    // Worked out once before the loop, so a prompt left open past midnight is still checked
    // against the day Login began.
    const long long expected = DailyPassword(s.module.Host().clock(), *reference, *offset);
    for (;;) {
        const auto typed = s.ui.AskPassword();
        if (!typed) return false;
        bool right = false;
        s.Trap("orbEcom.frmlogin.cmdOK_Click", [&] {
            const auto number = ParseNumber(*typed);
            // A text that ParseNumber cannot read counts as a wrong password, not a cancel.
            right = number && *number == static_cast<double>(expected);
        });
        if (right) return true;
        s.ui.ShowMessage({kWrongPassword, ui::Buttons::OK, ui::Icon::Exclamation, kLoginTitle, 1});
    }
}

}  // namespace doz::menu
