#include "launcher/folder/folder.hpp"
