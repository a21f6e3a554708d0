SELECT 
  a.x
FROM 
  t4 d
  RIGHT OUTER JOIN t1 a ON d.j = a.j, 
  t2 b, 
  t3 c