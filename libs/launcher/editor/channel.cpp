#include "launcher/editor/channel.hpp"
