#include "launcher/account/sign_in.hpp"
