# `make bench`: the benchmark report (bench/report.sh) on standard output.
.PHONY: bench
bench:
	@./bench/report.sh
