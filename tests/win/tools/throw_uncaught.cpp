// Lets an exception escape from main, for the test of the programs' uncaught-exception
// handler (win32/terminate_handler.cpp), which it links as the shipped programs do.
#include <stdexcept>

int main()
{
    throw std::runtime_error("nobody catches this");
}
