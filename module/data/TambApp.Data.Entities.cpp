// The entities' meta-objects are generated from TambApp.Data.Entities.h.
#include "TambApp.Data.Entities.h"
