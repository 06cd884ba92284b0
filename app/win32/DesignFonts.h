#pragma once
// The fonts the two windows were designed with, made once for the program.

#include "platform/NativeWindow.h"

namespace orvant::win32 {

struct TDesignFonts {
    platform::win32::TFont Tahoma11 {{u"Tahoma", 11, false}};         // both windows' font
    platform::win32::TFont Tahoma10 {{u"Tahoma", 10, false}};         // the month's summary
    platform::win32::TFont SegoeUIBold19 {{u"Segoe UI", 19, true}};   // main window labels
    platform::win32::TFont SegoeUIBold15 {{u"Segoe UI", 15, true}};   // its lists and buttons
    platform::win32::TFont Roboto16 {{u"Roboto", 16, false}};         // send dialog labels
    platform::win32::TFont Roboto15 {{u"Roboto", 15, false}};         // its edits
    platform::win32::TFont Roboto19 {{u"Roboto", 19, false}};         // its button
};

} // namespace orvant::win32
