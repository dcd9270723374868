#include "Lumatex/Lumatex/ImageFilterEditor/YUpWidget.h"
