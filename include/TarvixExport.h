// Export macro of the settings library. The library is built with hidden visibility, so only
// what carries TARVIXSETTINGS_API (the four classes and the version function) is exported.
#ifndef TARVIX_EXPORT_H
#define TARVIX_EXPORT_H

#if defined(_WIN32)
#if defined(TARVIXSETTINGS_BUILDING)
#define TARVIXSETTINGS_API __declspec(dllexport)
#else
#define TARVIXSETTINGS_API __declspec(dllimport)
#endif
#else
#define TARVIXSETTINGS_API __attribute__((visibility("default")))
#endif

#endif
