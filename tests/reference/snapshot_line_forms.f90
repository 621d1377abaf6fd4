! The fixed-form records of a snapshot file as the Fortran runtime writes
! them: reals 8 per line in G23.16, integers 30 and 20 per line in I8 and
! 14 per line in I5, reals 20 per line in E23.16, the two-real form of one
! complex value and the pair form (G23.16 for complex state values, G24.17
! for the 16-byte text slots). Each table is preceded by a line "# name";
! an empty array writes one empty record. The expected texts of
! tests/snapshot/snapshot_format_test.cpp come from its output (written by
! snapshot_line_forms.sh).
program snapshot_line_forms
  implicit none
  integer, parameter :: nr = 19, ni = 41, n5 = 31
  double precision :: r(nr)
  integer :: iv(ni), i5(n5), i, j
  double precision :: empty(0)
  integer :: iempty(0)

  r = [0.0d0, -1.0d0, 0.1d0, -0.1d0, 0.09999999999999999d0, 9999999999999998.0d0, 1.0d16, -1.0d16, &
       1.0d-300, -1.0d200, 123.456d0, 2.0d0/3.0d0, -5.0d-5, 6.02214076d23, 4.9406564584124654d-324, &
       1.0d0, 0.5d0, 1.0d99, -1.0d100]
  do i = 1, ni
    iv(i) = (i - 21) * 456789 + mod(i, 7)
  end do
  iv(1) = 99999999
  iv(2) = -9999999
  iv(3) = 0
  do i = 1, n5
    i5(i) = (i - 16) * 61 + mod(i, 5)
  end do
  i5(1) = 9999
  i5(2) = -999
  i5(3) = 0

  open (10, file='line_forms.txt', status='replace')
  write (10, '(A)') '# G23.16, 8 per line'
  do i = 1, nr, 8
    write (10, '(8(G23.16,:,1X))') (r(j), j = i, min(i + 7, nr))
  end do
  write (10, '(A)') '# G23.16, empty'
  write (10, '(8(G23.16,:,1X))') empty
  write (10, '(A)') '# I8, 30 per line'
  do i = 1, ni, 30
    write (10, '(30(I8,:,1X))') (iv(j), j = i, min(i + 29, ni))
  end do
  write (10, '(A)') '# I8, 20 per line'
  do i = 1, ni, 20
    write (10, '(20(I8,:,1X))') (iv(j), j = i, min(i + 19, ni))
  end do
  write (10, '(A)') '# I8, empty'
  write (10, '(30(I8,:,1X))') iempty
  write (10, '(A)') '# I5, 14 per line'
  write (10, '(14I5)') i5
  write (10, '(A)') '# I5, empty'
  write (10, '(14I5)') iempty
  write (10, '(A)') '# E23.16, 20 per line'
  do i = 1, nr, 20
    write (10, '(20(E23.16,:,1X))') (r(j), j = i, min(i + 19, nr))
  end do
  write (10, '(A)') '# two-real form'
  do i = 1, nr - 1
    write (10, '(2E23.16)') r(i), r(i + 1)
  end do
  write (10, '(A)') '# pair form, G23.16'
  do i = 1, nr - 1
    write (10, '(" (",G23.16,",",G23.16,")")') r(i), r(i + 1)
  end do
  write (10, '(A)') '# pair form, G24.17'
  do i = 1, nr - 1
    write (10, '(" (",G24.17,",",G24.17,")")') r(i), r(i + 1)
  end do
  close (10)
end program snapshot_line_forms
