// Event codes that filters raise through the graph's event sink.
#pragma once

#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_PAUSED 0x0E
#define EC_DEVICE_LOST 0x1F
