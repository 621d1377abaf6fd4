! Reference table for the number formatter: every edit descriptor the
! program writes with, applied by gfortran to values chosen at the edges
! (exact decimal ties, values that round into the next decade, negative
! zero, negatives that round to zero, overflow, the extremes of the double
! range, denormals, NaN and infinities), and list-directed records.
!
! One line per case, fields separated by '|':
!   R|descriptor|value bits (hex)|[field]
!   I|descriptor|value|[field]
!   A|descriptor|[text]|[field]        (descriptor A alone: the whole text)
!   L|descriptor|T or F|[field]
! A list-directed case is a line "LIST|item|item..." (items i4:n, i8:n,
! r:bits, s:text, l:T/F) followed by the record gfortran wrote, exactly.
program fortran_format_table
  use, intrinsic :: ieee_arithmetic
  use, intrinsic :: iso_fortran_env, only: int32, int64, real64
  implicit none

  integer, parameter :: nrf = 36
  character(len=8) :: rfmt(nrf) = [character(len=8) :: &
       'F3.0', 'F4.0', 'F4.1', 'F4.2', 'F5.0', 'F5.2', 'F5.3', 'F6.2', 'F6.4', 'F7.0', &
       'F10.3', 'F10.4', 'F11.6', 'F12.6', 'F13.6', 'F20.10', &
       'E8.2', 'E10.3', 'E11.4', 'E12.6', 'E14.6', 'E23.16', 'E12.4E3', 'E9.2E1', &
       'G10.3', 'G11.4', 'G12.6', 'G13.6', 'G13.8', 'G14.8', 'G15.8', 'G18.6', &
       'G23.14', 'G23.16', 'G12.4E3', 'G25.17E3']

  integer, parameter :: nif = 17
  character(len=8) :: ifmt(nif) = [character(len=8) :: &
       'I0', 'I1', 'I2', 'I2.2', 'I3', 'I4', 'I4.3', 'I5', 'I6', 'I7', 'I8', 'I9', 'I10', &
       'I12', 'I3.0', 'I5.5', 'I20']

  integer, parameter :: niv = 22
  integer(int64) :: ival(niv) = [integer(int64) :: &
       0, 1, -1, 7, 9, 10, -9, -10, 99, 100, -99, 999, 1000, -999, 12345, -12345, &
       123456789, -123456789, 2147483647, -2147483647 - 1, 1234567890123_int64, &
       -9223372036854775807_int64 - 1]

  integer, parameter :: naf = 10
  character(len=4) :: afmt(naf) = [character(len=4) :: &
       'A', 'A1', 'A3', 'A4', 'A10', 'A12', 'A32', 'A34', 'A53', 'A72']

  integer, parameter :: nav = 6
  character(len=40) :: aval(nav)
  integer :: alen(nav) = [0, 1, 4, 6, 34, 40]

  real(real64) :: rv(200)
  integer :: nrv, i, j
  real(real64) :: pi

  pi = 4.0_real64 * atan(1.0_real64)
  nrv = 0
  ! Zero and its sign; small values that round to zero in F.
  call addr(0.0_real64); call addr(-0.0_real64)
  call addr(1.0e-5_real64); call addr(-1.0e-5_real64)
  call addr(-0.00004_real64); call addr(-0.00005_real64); call addr(0.00005_real64)
  call addr(-0.04_real64); call addr(-0.4_real64); call addr(-0.5_real64)
  ! Plain values.
  call addr(1.0_real64); call addr(-1.0_real64); call addr(0.5_real64); call addr(pi)
  call addr(-pi * 1.0e5_real64); call addr(exp(1.0_real64)); call addr(0.1_real64)
  call addr(0.01_real64); call addr(1.23456789_real64); call addr(-1.23456789_real64)
  call addr(12345.6789_real64); call addr(123456.789_real64); call addr(1234567.89_real64)
  call addr(50.0_real64); call addr(60.0_real64); call addr(0.000123456_real64)
  call addr(3.0e-7_real64); call addr(2.675_real64); call addr(-7.5e-3_real64)
  ! Exact decimal ties at the descriptors' rounding positions.
  call addr(0.125_real64); call addr(-0.125_real64); call addr(0.375_real64)
  call addr(0.0625_real64); call addr(0.03125_real64); call addr(1.0625_real64)
  call addr(1.5_real64); call addr(2.5_real64); call addr(-2.5_real64); call addr(0.25_real64)
  call addr(1234565.0_real64); call addr(2345675.0_real64); call addr(-1234565.0_real64)
  call addr(123456785.0_real64); call addr(12345.5_real64); call addr(99999.5_real64)
  call addr(123456789012345.0_real64); call addr(1234567890123456.5_real64)
  call addr(123456789012345.625_real64); call addr(0.5_real64**20)
  ! Values that round up into the next decade.
  call addr(9.9999996_real64); call addr(-9.9999996_real64); call addr(99.99995_real64)
  call addr(999999.5_real64); call addr(999999.4_real64); call addr(9999995.0_real64)
  call addr(0.099999999_real64); call addr(0.0999995_real64); call addr(0.09999995_real64)
  call addr(0.0999994_real64); call addr(9.9996_real64); call addr(0.9999999999_real64)
  call addr(99999999.5_real64); call addr(9.99999999999999e99_real64)
  call addr(9.999999999999999e15_real64); call addr(99999999999999.9_real64)
  call addr(0.99999999999999999_real64)
  ! Neighbours of the bounds where the general form changes from fixed to
  ! exponent form or gains a digit before the point.
  call addn(9.999995_real64); call addn(99.99995_real64); call addn(0.0999995_real64)
  call addn(9.99999995_real64); call addn(9.99999999999995_real64); call addn(0.1_real64)
  call addn(1.0e17_real64); call addn(1.0e16_real64)
  ! Powers of ten and the ends of the range.
  call addr(1.0e10_real64); call addr(1.0e15_real64); call addr(1.0e16_real64)
  call addr(1.0e17_real64); call addr(1.0e20_real64); call addr(1.0e99_real64)
  call addr(1.0e100_real64); call addr(-1.0e100_real64); call addr(1.0e-99_real64)
  call addr(1.0e-100_real64); call addr(1.0e-300_real64); call addr(-1.0e-300_real64)
  call addr(1.0e300_real64); call addr(huge(1.0_real64)); call addr(-huge(1.0_real64))
  call addr(tiny(1.0_real64)); call addr(transfer(1_int64, 1.0_real64))
  call addr(1.0e-310_real64); call addr(123.456e-320_real64)
  ! Not numbers.
  call addr(ieee_value(1.0_real64, ieee_quiet_nan))
  call addr(ieee_value(1.0_real64, ieee_positive_inf))
  call addr(ieee_value(1.0_real64, ieee_negative_inf))

  write (*, '(A)') '# gfortran reference table of edit descriptors and list-directed records'
  do j = 1, nrf
    do i = 1, nrv
      call putr(trim(rfmt(j)), rv(i))
    end do
  end do

  do j = 1, nif
    do i = 1, niv
      call puti(trim(ifmt(j)), ival(i))
    end do
  end do

  aval(1) = ''
  aval(2) = 'x'
  aval(3) = 'four'
  aval(4) = 'ab  cd'
  aval(5) = 'a text of thirty-four characters..'
  aval(6) = 'NAME.MAP  with blanks    inside and end '
  do j = 1, naf
    do i = 1, nav
      call puta(trim(afmt(j)), aval(i)(1:alen(i)))
    end do
  end do

  call putl('L1', .true.); call putl('L1', .false.); call putl('L2', .true.)
  call putl('L3', .false.); call putl('L5', .true.)

  ! List-directed single items.
  do i = 1, nrv
    write (*, '(A,Z16.16)') 'LIST|r:', transfer(rv(i), 0_int64)
    write (*, *) rv(i)
  end do
  do i = 1, niv
    if (abs(ival(i)) <= 2147483647_int64) then
      write (*, '(A,I0)') 'LIST|i4:', ival(i)
      write (*, *) int(ival(i), int32)
    end if
    write (*, '(A,I0)') 'LIST|i8:', ival(i)
    write (*, *) ival(i)
  end do
  write (*, '(A)') 'LIST|l:T'
  write (*, *) .true.
  write (*, '(A)') 'LIST|l:F'
  write (*, *) .false.
  write (*, '(A)') 'LIST|s:abc'
  write (*, *) 'abc'
  write (*, '(A)') 'LIST|s:'
  write (*, *) ''

  ! List-directed records of several items: a text after a text has no
  ! separator, a text after a number one blank.
  write (*, '(A)') 'LIST|s:ab|s:cd'
  write (*, *) 'ab', 'cd'
  write (*, '(A)') 'LIST|s:ab|i4:5'
  write (*, *) 'ab', 5
  write (*, '(A)') 'LIST|i4:5|s:ab'
  write (*, *) 5, 'ab'
  write (*, '(A)') 'LIST|i4:5|i4:-6'
  write (*, *) 5, -6
  write (*, '(A,Z16.16,A,Z16.16)') 'LIST|r:', transfer(1.5_real64, 0_int64), '|r:', transfer(-2.5_real64, 0_int64)
  write (*, *) 1.5_real64, -2.5_real64
  write (*, '(A,Z16.16,A)') 'LIST|s:x|r:', transfer(0.1_real64, 0_int64), '|s:y'
  write (*, *) 'x', 0.1_real64, 'y'
  write (*, '(A)') 'LIST|s:Warning text   |s:[|i4:3|s::|i4:17|s:]'
  write (*, *) 'Warning text   ', '[', 3, ':', 17, ']'
  write (*, '(A)') 'LIST|s:Data file name: |s:page1.dat                         |s:...'
  write (*, *) 'Data file name: ', 'page1.dat                         ', '...'
  write (*, '(A)') 'LIST|l:T|s:a|l:F|i4:2'
  write (*, *) .true., 'a', .false., 2
  write (*, '(A,Z16.16,A)') 'LIST|i4:7|r:', transfer(1.0e-300_real64, 0_int64), '|i4:8'
  write (*, *) 7, 1.0e-300_real64, 8

contains

  subroutine addr(x)
    real(real64), intent(in) :: x
    nrv = nrv + 1
    rv(nrv) = x
  end subroutine addr

  subroutine addn(x)
    real(real64), intent(in) :: x
    call addr(nearest(x, -1.0_real64)); call addr(x); call addr(nearest(x, 1.0_real64))
  end subroutine addn

  subroutine putr(f, x)
    character(len=*), intent(in) :: f
    real(real64), intent(in) :: x
    write (*, '(A,Z16.16,A,' // f // ',A)') 'R|' // f // '|', transfer(x, 0_int64), '|[', x, ']'
  end subroutine putr

  subroutine puti(f, n)
    character(len=*), intent(in) :: f
    integer(int64), intent(in) :: n
    write (*, '(A,I0,A,' // f // ',A)') 'I|' // f // '|', n, '|[', n, ']'
  end subroutine puti

  subroutine puta(f, t)
    character(len=*), intent(in) :: f
    character(len=*), intent(in) :: t
    write (*, '(A,' // f // ',A)') 'A|' // f // '|[' // t // ']|[', t, ']'
  end subroutine puta

  subroutine putl(f, v)
    character(len=*), intent(in) :: f
    logical, intent(in) :: v
    write (*, '(A,L1,A,' // f // ',A)') 'L|' // f // '|', v, '|[', v, ']'
  end subroutine putl

end program fortran_format_table
