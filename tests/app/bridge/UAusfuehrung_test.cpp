namespace bridge_ausfuehrung_test {
}
