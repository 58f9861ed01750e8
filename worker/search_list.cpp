#include "worker/search_list.h"
