#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"
