#include <ZtStatHist.h>
