/* A stand-in for the window program that ends at once, so that only the
   cost of getting it started is measured. */
int main(void) { return 0; }
