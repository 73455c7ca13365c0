#pragma once

// The maker's web site: the logo of the main window opens it, help links are paths on it.
inline constexpr char16_t kMakerWebSite[] = u"http://www.morvane.com";
