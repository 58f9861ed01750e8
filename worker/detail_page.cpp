#include "worker/detail_page.h"
