#include "launcher/install/install.hpp"
