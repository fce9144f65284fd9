#include "entry/module.h"

namespace doz {

Module::Module(settings::Registry registry, Platform platform)
    : registry_(std::move(registry)),
      platform_(std::move(platform)),
      db_(registry_, platform_.computerName, platform_.style) {}

std::string Module::Setting(std::string_view key, std::string_view defaultValue) {
    return settings::GetSplashSetting(registry_, key, defaultValue, false);
}

std::string Module::DefaultPath() { return Setting("DefaultPath", DefaultPathDefault(platform_.style)); }

}  // namespace doz
