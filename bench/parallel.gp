# Throughput against thread count, from the data file bench/run.sh writes in
# its parallel part.
#
# usage: gnuplot -c bench/parallel.gp DATA PNG SIZE_MB CORES
#   DATA        lines of: threads, median seconds and MB/s from the file, median
#               seconds and MB/s from a pipe (the 1-thread line first; lines
#               starting with # are skipped)
#   PNG         where the picture goes
#   SIZE_MB     corpus size, for the title
#   CORES       processors zelk may run on (nproc), for the title

if (ARGC < 4) {
  print "usage: gnuplot -c bench/parallel.gp DATA PNG SIZE_MB CORES"
  exit status 2
}
data = ARG1

# pngcairo draws smoother lines and text; plain png is there when it is not.
if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
  set terminal pngcairo size 640,400 font "sans,10"
} else {
  set terminal png size 640,400
}
set output ARG2

# The ideal line starts from the measured 1-thread throughput from the file.
stats data using 3 every ::0::0 nooutput
one = STATS_max

set title sprintf("zelk throughput, %s MB corpus, %s cores", ARG3, ARG4)
set xlabel "threads (ZELK_THREADS)" noenhanced
set ylabel "throughput (MB/s)"
set xrange [0:*]
set yrange [0:*]
set key top left
set grid
plot data using 1:3:xtic(1) with linespoints linewidth 2 pointtype 7 title "zelk < in (median)", \
     data using 1:5 with linespoints linewidth 2 pointtype 5 title "cat in | zelk (median)", \
     data using 1:($1 * one) with lines linewidth 1.5 dashtype 2 title "ideal: 1-thread throughput x threads"
