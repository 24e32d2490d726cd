// The floor for start-up: a minimal C++ program that prints one line.
#include <iostream>

int main() { std::cout << "hello\n"; }
