SELECT 
  MAX (a.n)
FROM 
  t a
HAVING 
  MAX (a.n) LIKE 'ab%' AND 
  MAX (a.n) NOT LIKE 'cd' AND 
  MIN (a.n) IN ( 'x','y' )