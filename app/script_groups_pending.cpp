// Groups whose classes have not landed yet register nothing. Each definition here is removed
// when the real one lands in its own directory.
#include "app/script_groups.h"

