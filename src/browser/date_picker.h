#pragma once
// The calendar that the completion-date box drops down: it opens on the box's date
// and hands back the date clicked as the box writes it.
// Nothing here fails: a text that is not a date opens on today.
#include <string>

#include "core/value.h"

namespace doz::browser {

// The date the calendar opens on: the one in the text, today's when the text is not a date.
DateTime PickerDate(const std::string& text, const DateTime& today);

// The date clicked as the box shows it, "dd/MM/yyyy".
std::string PickedText(const DateTime& date);

}  // namespace doz::browser
