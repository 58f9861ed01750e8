#include "worker/station_list.h"
