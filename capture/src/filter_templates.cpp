// The library's own filter classes, served through COM and registered by the media kit. The
// table gains its rows with the filters; until then the library serves and registers none.
#include <streams.h>

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;
