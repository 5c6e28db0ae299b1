// The unit the shared precompiled headers are built with.
int main() {
    return 0;
}
