// Placeholder until the local database lands: no taxpayer can be loaded.
#include "Tamb.App.h"

TSessionTaxpayer TambLoadSessionTaxpayer(const QString&) { return {}; }
