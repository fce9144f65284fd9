/*
 * Holds what lasts across calls: the registry, the platform facts and a database access built from
 * them. Host settings are read from the splash section. The limits for received messages are read
 * from settings on first request and then kept.
 */
#include "entry/module.h"

#include <charconv>

namespace doz {

// db_ is built from the members registry_ and platform_, not from the moved-from parameters, which
// works because those two members are declared before db_.
Module::Module(settings::Registry registry, Platform platform)
    : registry_(std::move(registry)),
      platform_(std::move(platform)),
      db_(registry_, platform_.computerName, platform_.style) {}

std::string Module::Setting(std::string_view key, std::string_view defaultValue) {
    return settings::GetSplashSetting(registry_, key, defaultValue, false);
}

std::string Module::DefaultPath() { return Setting("DefaultPath", DefaultPathDefault(platform_.style)); }

namespace {

template <class Number>
void ReadLimit(Module& module, std::string_view key, Number& limit) {
    // Our own setting: its default stays ours, never copied into the shop's file.
    const std::string text = settings::GetSplashSetting(module.Registry(), key, std::to_string(limit), true);
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only text that is entirely a number above 0 replaces the default: "4096" is taken, while
    // "4096 ", "0" and "-5" all leave it unchanged.
    if (ec == std::errc() && end == text.data() + text.size() && value > 0) limit = value;
}

}  // namespace

const xml::ReceivedLimits& Module::ReceivedLimits() {
    // Filled only on the first call, so a setting changed later is not read again while this
    // Module lives.
    if (!limits_) {
        xml::ReceivedLimits limits;
        ReadLimit(*this, "MaxMessageBytes", limits.maxBytes);
        ReadLimit(*this, "MaxMessageElements", limits.maxElements);
        ReadLimit(*this, "MaxMessageAttributes", limits.maxAttributes);
        limits_ = limits;
    }
    return *limits_;
}

}  // namespace doz
