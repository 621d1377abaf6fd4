! Rows of the output-channel value files as the Fortran runtime writes
! them: each number one blank and a G23.14 field. The values are the
! channels of the output-file test after limiting (tiny magnitudes to 0,
! huge ones and NaN to the largest the field holds). Its output is
! tests/fixtures/kernel/output_rows.txt; regenerate with output_rows.sh.
program output_rows
  implicit none
  double precision :: r1(11), r2(2), r3(11)
  double precision, parameter :: big = 9.9999999999999d98

  ! Sample at step 3 of 50 us: file 1 with channels 1-10, file 2 with 11.
  r1 = [3.0d0 * 5.0d-5, 0.0d0, 0.0d0, big, -big, -big, 0.1d0, 0.09999999999999999d0, &
        99999999999999.0d0, 1.0d14, -12345.678d0]
  write (*, '(11(1X,G23.14))') r1
  r2 = [3.0d0 * 5.0d-5, 2.5d-99]
  write (*, '(11(1X,G23.14))') r2
  ! Step 1010 of a snapshot start at step 1000, time relabelled.
  r3 = [10.0d0 * 5.0d-5, 99999999999999.5d0, -0.5d0, 1.0d0 / 3.0d0, 2.0d0 / 3.0d0 * 1.0d-7, &
        123456.789012345678d0, -1.0d-98, 1.0d99 * 0.5d0, 50.0d0, 1.0d0, -7.0d0]
  write (*, '(11(1X,G23.14))') r3
end program output_rows
